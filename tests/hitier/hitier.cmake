# The registry connection: the data source and its filter, the query client and the login with its prompt.
# Ages count calendar days of the local zone; the farms it serves are east of UTC.
qv_add_qtest(tst_hitdatasource SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_hitdatasource.cpp LIBS qvhitier
             ENV "TZ=Europe/Berlin" TIMEOUT 60)
qv_add_qtest(tst_hitrestinterface SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_hitrestinterface.cpp LIBS qvhitier
             TIMEOUT 180)
# hi-tier-import end to end with the device simulator and the registry stand-in (tools/hitier_standin.py).
qv_add_qtest(tst_hitierimport RUNS_PROGRAM SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_hitierimport.cpp LIBS Qt5::Core
             ENV "TZ=Europe/Berlin" TIMEOUT 600)
