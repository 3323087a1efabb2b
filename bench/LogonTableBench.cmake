# The log-on table benchmark fills the service's own table of failed log-ons.
target_link_libraries(LogonTableBench PRIVATE vantas_service)
