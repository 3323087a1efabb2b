# The test hooks write PNG snapshots with stb_image_write.
target_link_libraries(vantas_platform_testhooks PRIVATE PkgConfig::STB)
# The pixel loops want the vectoriser at full strength outside debug builds.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/Raster.cpp ${CMAKE_CURRENT_LIST_DIR}/RasterAvx2.cpp
                            ${CMAKE_CURRENT_LIST_DIR}/Device.cpp ${CMAKE_CURRENT_LIST_DIR}/Draw.cpp
                            PROPERTIES COMPILE_OPTIONS "$<$<NOT:$<CONFIG:Debug>>:-O3>")
