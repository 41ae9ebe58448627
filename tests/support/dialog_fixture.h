// A live main window on the offscreen platform, with scripted boxes and
// choosers, and the user's gestures on it: clicks, typing, drops.
#pragma once

#include "app/com_startup.h"
#include "app/converter_dlg.h"
#include "tests/support/dialog_test_access.h"
#include "tests/support/mouse.h"
#include "tests/support/scripted_shell.h"
#include "ui/list_box.h"

#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override { OpenWindow(); }

    void TearDown() override
    {
        dlg.reset();
        // As the application does after its window has ended.
        TheComStartup().uninitialize();
    }

    void OpenWindow()
    {
        dlg = std::make_unique<CConverterDlg>();
        dlg->Create();
        dlg->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg.get()));
    }

    QWidget* Item(int id) const { return dlg->GetDlgItem(id); }
    QPushButton* Button(int id) const { return qobject_cast<QPushButton*>(Item(id)); }

    void Click(int id)
    {
        QPushButton* button = Button(id);
        ASSERT_NE(button, nullptr) << id;
        QTest::mouseClick(button, Qt::LeftButton);
    }

    // Types into a field as a user does, replacing nothing.
    static void Type(QWidget* field, const QString& text)
    {
        field->setFocus();
        QTest::keyClicks(field, text);
    }

    static void ClickRow(CListBox* list, int row)
    {
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
    }

    static void DoubleClickRow(CListBox* list, int row)
    {
        DoubleClickAt(list->viewport(), list->visualItemRect(list->item(row)).center());
    }

    static QStringList Rows(const CListBox* list)
    {
        QStringList rows;
        for (int i = 0; i < list->GetCount(); ++i)
            rows.append(list->GetText(i));
        return rows;
    }

    // Drops the URLs on the window as a file manager does, then lets the
    // window handle them.
    void Drop(const QList<QUrl>& urls)
    {
        auto* data = new QMimeData;
        data->setUrls(urls);
        const QPoint at = dlg->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(dlg.get(), &enter);
        QDropEvent drop(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(dlg.get(), &drop);
        dropAccepted = drop.isAccepted();
        QCoreApplication::processEvents();
        delete data;
    }

    void DropFiles(const QStringList& paths)
    {
        QList<QUrl> urls;
        for (const QString& path : paths)
            urls.append(QUrl::fromLocalFile(path));
        Drop(urls);
    }

    ScriptedShell shell;  // in force before the window opens
    std::unique_ptr<CConverterDlg> dlg;
    bool dropAccepted = false;
};
