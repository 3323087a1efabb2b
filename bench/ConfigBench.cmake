# pugixml is the reference the configuration benchmark parses the same XML document with.
find_package(pugixml REQUIRED)
target_link_libraries(ConfigBench PRIVATE pugixml::pugixml)
