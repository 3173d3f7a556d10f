# json-import and json-sync end to end against the device simulator.
qv_add_qtest(tst_herdeplusactions RUNS_PROGRAM SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_herdeplusactions.cpp
             LIBS Qt5::Core ENV "TZ=Europe/Berlin" TIMEOUT 600)

# A whole herd whose import file is far above the cap of the program's other JSON texts, through json-export,
# the tests' converter, json-import and json-export again.
qv_add_qtest(tst_herdeplusroundtrip RUNS_PROGRAM SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_herdeplusroundtrip.cpp
             LIBS qvmodel ENV "TZ=Europe/Berlin" TIMEOUT 900)
