# The JSON exchange files: format versions, the request file, the export sink, its schemas and the mock.
set(json_libs qvexchange qvresources)
qv_add_qtest(tst_formatversion SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_formatversion.cpp LIBS ${json_libs} TIMEOUT 60)
qv_add_qtest(tst_exchangeschemas SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_exchangeschemas.cpp LIBS ${json_libs}
             TIMEOUT 60)
qv_add_qtest(tst_jsonrequestloader SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_jsonrequestloader.cpp LIBS ${json_libs}
             ENV "TZ=Europe/Berlin" TIMEOUT 60)
qv_add_qtest(tst_jsondatasink SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_jsondatasink.cpp LIBS ${json_libs}
             ENV "TZ=Europe/Berlin" TIMEOUT 120)
qv_add_qtest(tst_mockdatasource SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_mockdatasource.cpp LIBS ${json_libs}
             ENV "TZ=Europe/Berlin" TIMEOUT 120)
