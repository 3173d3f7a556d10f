# The merge of a data source with the device's animal table, against the real herd store.
qv_add_qtest(tst_datamerger SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_datamerger.cpp LIBS qvengine TIMEOUT 300)
qv_add_qtest(tst_syncdatasource STANDINS SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_syncdatasource.cpp LIBS qvengine
             ENV "TZ=Europe/Berlin" TIMEOUT 300)
