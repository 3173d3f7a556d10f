# The run lock of a device: its key through links, a second lock of the same device, a killed holder.
qv_add_qtest(tst_portlock SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_portlock.cpp LIBS qvdevice TIMEOUT 60)
