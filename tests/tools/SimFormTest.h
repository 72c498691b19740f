#pragma once

#include "app/MainWindow.h"
#include "platform/QtComponentFactory.h"
#include "tests/app/FormHarness.h"
#include "tests/tools/SimProcess.h"

#include <gtest/gtest.h>
#include <memory>

// The real window on Qt timers and the real port, against a varnel-sim of the test's own. The
// window goes first, so its port is closed before the simulator takes its link away.
class TSimFormTest : public testing::Test {
protected:
    TFormHarness harness;
    TQtComponentFactory factory;
    std::unique_ptr<TSimProcess> sim;
    std::unique_ptr<TMainWindow> form;

    void TearDown() override {
        form.reset();
        if (sim) {
            EXPECT_EQ(sim->Stop(), 0);
        }
    }
};
