# The package writer makes the benchmark's archive; minizip (through vantas_core) is the reference.
target_link_libraries(PackageBench PRIVATE vantas_packwriter)
