# A write-back that breaks off is kept and completed by the next run against the same device: the real binary
# against the simulated device under each fault of the write-back, a SIGKILL among them, then the next runs.
qv_add_qtest(tst_writebackcompletion RUNS_PROGRAM SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_writebackcompletion.cpp
             LIBS Qt5::Core TIMEOUT 1800 LABELS robustness)
