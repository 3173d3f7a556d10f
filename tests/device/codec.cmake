# Transport encoding, the device file layer and the calf-deregistration table.
qv_add_qtest(tst_transportencoding SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_transportencoding.cpp LIBS qvdevice
             TIMEOUT 60)
qv_add_qtest(tst_filelayer SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_filelayer.cpp LIBS qvdevice TIMEOUT 60)
qv_add_qtest(tst_calfderegistrations SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_calfderegistrations.cpp LIBS qvdevice
             TIMEOUT 60)
