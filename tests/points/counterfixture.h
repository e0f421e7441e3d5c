#pragma once

#include "tests/support/programfixture.h"

#include <QApplication>

// The counter the point windows' tests start from: logged in, the store
// named, reminders off, and the card category "会员卡" (ratio 10, discount
// 90%, changed automatically at 100 points).
class CounterTest : public ProgramTest {
protected:
    void SetUp() override
    {
        ProgramTest::SetUp();
        writeSettings(QStringLiteral("[程序参数]\r\n提醒=0\r\n店铺名称=青禾理发店\r\n"));
        ASSERT_TRUE(startAndLogIn());
        exec(QStringLiteral("insert into 卡类别([卡类别],[积分比例],[折扣],[自动变卡下限]) values ('会员卡','10','90','100')"));
    }
    // After a test's own rows: no box left over, the main window in front.
    void readyAtTheCounter()
    {
        prompts.clear();
        QApplication::setActiveWindow(mainWindow.get());
    }
};
