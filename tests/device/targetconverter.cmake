# The field rules between device records and data-model animals and ratings.
qv_add_qtest(tst_targetconverter SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_targetconverter.cpp LIBS qvdevice
  ENV "TZ=Europe/Berlin" TIMEOUT 60)
