# The dialog templates as data: each control name against its row.
lumeo_test(res_templates_test SOURCES res_templates_test.cpp LIBS lumeo_res)
