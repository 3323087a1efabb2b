# The quiet-frame benchmark runs the real program on a virtual X display.
add_dependencies(QuietFrameBench vantas)
target_compile_definitions(QuietFrameBench PRIVATE VANTAS_PROGRAM="$<TARGET_FILE:vantas>")
target_link_libraries(QuietFrameBench PRIVATE vantas_bench_watch)
