# The store benchmark opens databases through the service's own store.
target_link_libraries(StoreCheckBench PRIVATE vantas_service)
