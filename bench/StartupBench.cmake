# The start-up benchmark starts the real program.
add_dependencies(StartupBench vantas)
target_compile_definitions(StartupBench PRIVATE VANTAS_PROGRAM="$<TARGET_FILE:vantas>")
