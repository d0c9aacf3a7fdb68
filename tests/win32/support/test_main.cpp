// Entry of every Wine test program. A run whose filter selects no test fails:
// CTest runs each test case through its own filter, and a name that no longer
// matches must not pass unnoticed.
#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    if (!GTEST_FLAG_GET(list_tests) && ::testing::UnitTest::GetInstance()->test_to_run_count() == 0) {
        std::fprintf(stderr, "No test matched the filter.\n");
        return 1;
    }
    return status;
}
