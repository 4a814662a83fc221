# Long, unattended runs: a vanished device shown and found again, the
# bounded send queue, termination by signals.
lumeo_test(dialog_unattended_test SOURCES dialog_unattended_test.cpp dialogfixture.h LIBS lumeo_app)
lumeo_test(comm_lockowner SOURCES comm_lockowner.cpp LIBS lumeo_device)
lumeo_test(app_signals_test SOURCES app_signals_test.cpp dialogfixture.h LIBS lumeo_app)
