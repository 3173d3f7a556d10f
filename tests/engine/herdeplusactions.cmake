# json-import and json-sync end to end against the device simulator.
qv_add_qtest(tst_herdeplusactions RUNS_PROGRAM SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_herdeplusactions.cpp
             LIBS Qt5::Core ENV "TZ=Europe/Berlin" TIMEOUT 600)
