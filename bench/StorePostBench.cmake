# The post benchmark posts through the service's own store.
target_link_libraries(StorePostBench PRIVATE vantas_service)
