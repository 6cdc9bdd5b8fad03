#pragma once

#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// A fresh temporary folder per test holding the preferences file, the databases folder and the
// documents folder; the settings notifiers start from their initial values.
class TempEnvTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    QString path(const QString& name) const { return _dir.filePath(name); }

    QTemporaryDir _dir;
};

// Brings the process-wide settings notifiers and session back to their start values.
void resetProcessState();
