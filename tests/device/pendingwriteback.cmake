# The herd a write-back keeps on disk until the device confirmed it.
qv_add_qtest(tst_pendingwriteback SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_pendingwriteback.cpp LIBS qvdevice TIMEOUT 60)
