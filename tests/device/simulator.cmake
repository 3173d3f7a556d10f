# The device simulator's own checks (framing, codecs against liblzo2, exchanges over a pty) and its C++ launcher.
add_test(NAME simulator_selftest COMMAND python3 ${PROJECT_SOURCE_DIR}/tools/tests/test_quorvel_sim.py)
set_tests_properties(simulator_selftest PROPERTIES TIMEOUT 180 ENVIRONMENT "PYTHONDONTWRITEBYTECODE=1" LABELS e2e)

qv_add_qtest(tst_devicesimulator STANDINS SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_devicesimulator.cpp
             LIBS Qt5::SerialPort ENV "TZ=Europe/Berlin" TIMEOUT 120)
