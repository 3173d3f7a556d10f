# Runs ended by a signal or a closed output pipe, through the real binary against the simulated device
# and, for the write-back of the tevik action, a PostgreSQL server of the test's own.
qv_add_qtest(tst_interruptedrun RUNS_PROGRAM SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_interruptedrun.cpp
             LIBS Qt5::Core TIMEOUT 600)
