# Long, unattended runs: a vanished device shown and found again, the
# bounded send queue, termination by signals.
lumeo_test(dialog_unattended_test SOURCES dialog_unattended_test.cpp dialogfixture.h LIBS lumeo_app)
