# The table benchmark reads tournament files through the game's own records and
# compares with pugixml reading the same files.
find_package(pugixml REQUIRED)
target_link_libraries(TableBench PRIVATE vantas_game_engine pugixml::pugixml)
