# Who holds a port, the list of serial devices, the port manager window
# and --list-ports.
lumeo_test(comm_holders SOURCES comm_holders.cpp holderchild.h LIBS lumeo_comm)
lumeo_test(comm_serialdevices SOURCES comm_serialdevices.cpp holderchild.h LIBS lumeo_comm)
lumeo_test(app_portmanager SOURCES app_portmanager.cpp fakesysfs.h holderchild.h LIBS lumeo_app)
lumeo_test(app_listports SOURCES app_listports.cpp holderchild.h LIBS lumeo_discovery)
target_compile_definitions(app_listports PRIVATE LUMEO_BINARY="$<TARGET_FILE:lumeo>")
add_dependencies(app_listports lumeo)
