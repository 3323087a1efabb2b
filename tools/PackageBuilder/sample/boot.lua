-- Runs when the package's script is started: says where it came from.
Note( "Sample", "boot script of package %s\n", "Sample" )
