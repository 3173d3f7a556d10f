# The robustness suite: every action under the simulator's device faults, the file faults, the feeder database's
# and the registry's faults. ctest runs the quick cases; scripts/robustness-campaign.sh runs the whole matrix.
qv_add_qtest(tst_devicefaults RUNS_PROGRAM SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_devicefaults.cpp LIBS Qt5::Core
             TIMEOUT 1800 LABELS robustness)
qv_add_qtest(tst_filefaults RUNS_PROGRAM SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_filefaults.cpp LIBS Qt5::Core
             TIMEOUT 1200 LABELS robustness)
qv_add_qtest(tst_feederfaults RUNS_PROGRAM SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_feederfaults.cpp
             LIBS Qt5::Core Qt5::Network TIMEOUT 600 LABELS robustness)
qv_add_qtest(tst_registryfaults RUNS_PROGRAM SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_registryfaults.cpp LIBS Qt5::Core
             TIMEOUT 1200 LABELS robustness)
