# The REST client: value conversions, models and factory, the request worker and the API operations (the last two
# against an HTTP server inside the test).
qv_add_qtest(tst_resthelpers SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_resthelpers.cpp LIBS qvhitier TIMEOUT 60)
qv_add_qtest(tst_restmodels SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_restmodels.cpp LIBS qvhitier TIMEOUT 60)
qv_add_qtest(tst_resthttprequestworker SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_resthttprequestworker.cpp LIBS qvhitier
             TIMEOUT 300)
qv_add_qtest(tst_resthitapi SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_resthitapi.cpp LIBS qvhitier TIMEOUT 120)
