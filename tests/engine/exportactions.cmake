qv_add_qtest(tst_exportactions RUNS_PROGRAM SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_exportactions.cpp
             LIBS Qt5::Core TIMEOUT 1200)
