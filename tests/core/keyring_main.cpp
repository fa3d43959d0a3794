#include "keyringsession.h"

#include <QCoreApplication>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

// Two runs of one program: against a keyring of the test's own, or, with
// MT_KEYRING_NO_SERVICE=1, on a desktop without any (its tests are the NoService ones).
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const bool noService = qEnvironmentVariableIsSet("MT_KEYRING_NO_SERVICE");
    std::string filter = testing::GTEST_FLAG(filter);
    if (noService) {
        keyringsession::useNoBus();
        testing::GTEST_FLAG(filter) = "KeyringNoServiceTest.*";
    } else {
        testing::GTEST_FLAG(filter) =
            filter + (filter.find('-') == std::string::npos ? "-" : ":") + "KeyringNoServiceTest.*";
    }
    QCoreApplication app(argc, argv);
    if (!noService) {
        QString why;
        if (!keyringsession::start(&why)) {
            std::fprintf(stderr, "no keyring for the tests: %s\n", qPrintable(why));
            return 1;
        }
    }
    return RUN_ALL_TESTS();
}
