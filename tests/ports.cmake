# Who holds a port, the list of serial devices, the port manager window
# and --list-ports.
lumeo_test(comm_holders SOURCES comm_holders.cpp holderchild.h LIBS lumeo_comm)
lumeo_test(comm_serialdevices SOURCES comm_serialdevices.cpp holderchild.h LIBS lumeo_comm)
