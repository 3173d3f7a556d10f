# The run lock end to end: a second run on a device that a run holds, under every name of its port, and the run
# after one that was killed.
qv_add_qtest(tst_devicelock RUNS_PROGRAM SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_devicelock.cpp LIBS qvdevice TIMEOUT 300)
