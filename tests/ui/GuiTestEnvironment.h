#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

// Widget tests need one QApplication for the whole run; gtest_main owns main(), so a global environment makes
// it. Each widget test folder registers it once with TOVICONF_GUI_TEST_ENVIRONMENT.
class GuiTestEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { app.reset(); }

private:
    int argc = 1;
    char name[16] = "toviconf-test";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QApplication> app;
};

#define TOVICONF_GUI_TEST_ENVIRONMENT                                                                        \
    [[maybe_unused]] static ::testing::Environment* const guiTestEnvironment =                               \
        ::testing::AddGlobalTestEnvironment(new GuiTestEnvironment)
