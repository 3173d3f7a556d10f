# The tevik action end to end: the real binary, the simulated device and a PostgreSQL server of the test's own.
qv_add_qtest(tst_tevikaction RUNS_PROGRAM SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_tevikaction.cpp LIBS Qt5::Core
             TIMEOUT 600)
