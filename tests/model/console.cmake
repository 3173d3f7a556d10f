# The console password input: its key rules and the line read without a terminal directly, and the whole prompt
# once through a pseudo-terminal with the test driver that asks like the HI-Tier login (tests/tools/).
qv_add_qtest(tst_console SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_console.cpp LIBS qvmodel TIMEOUT 120)
target_compile_definitions(tst_console PRIVATE QV_PASSWORD_PROMPT="$<TARGET_FILE:passwordprompt>")
add_dependencies(tst_console passwordprompt)
