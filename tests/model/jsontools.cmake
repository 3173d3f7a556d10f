# The JSON tools against small schemas of their own, embedded under ":/resources/" like the program's.
qt5_add_resources(jsontools_test_resources ${CMAKE_CURRENT_LIST_DIR}/jsontools/jsontools.qrc)
qv_add_qtest(tst_jsontools SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_jsontools.cpp ${jsontools_test_resources}
             LIBS qvmodel TIMEOUT 300)

# The element stream over the reader's events, without a schema.
qv_add_qtest(tst_jsonelementstream SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_jsonelementstream.cpp LIBS qvmodel)

# The checks in front of the parser, fed whole and in pieces.
qv_add_qtest(tst_jsontextguard SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_jsontextguard.cpp LIBS qvmodel TIMEOUT 60)
