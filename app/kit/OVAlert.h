#pragma once
// Alert shortcuts: build a message box and either show it window-modal (a
// sheet) with a completion, or run it application-modal and return the
// answer. Answers follow the button order: the first button added answers
// 1000, the second 1001, the third 1002.

#include <functional>
#include <optional>
#include <vector>

#include <QMessageBox>
#include <QString>
#include <QStringList>

class OVAlert {
public:
    enum Style { Warning = 0, Informational = 1, Critical = 2 };
    static constexpr int kFirstButtonReturn = 1000;

    struct Spec {
        Style style = Warning;
        QString message;
        QString informative;
        QStringList actionTitles;  // none: one "OK" button
        QWidget* accessoryView = nullptr;
        std::function<bool()> helpBlock;
    };

    // A configured alert, not shown.
    static QMessageBox* ov_alert(const Spec& spec, QWidget* parent = nullptr);

    // Application-modal; returns 1000 + the index of the clicked button.
    static int ov_runModalWithStyle(Style style, const QString& message, const QString& informative,
                                    const QStringList& actionTitles = {});
    static int ov_runModalWithMessage(const QString& message, const QString& informative = {});
    static int ov_runModal(const Spec& spec);

    // Window-modal on `window` (the sheet window when null); the handler gets the answer.
    static QMessageBox* ov_beginSheetModalForWindow(QWidget* window, Style style, const QString& message,
                                                    const QString& informative, std::function<void(int)> handler,
                                                    const QStringList& actionTitles = {});
    static QMessageBox* ov_beginSheetWithMessage(const QString& message, const QString& informative = {});
    // The key window, else the last visible top-level window; null when none.
    static QWidget* sheetWindow();

    // The answer of a finished box (1000 + button index; 1000 when unknown).
    static int answerOf(QMessageBox* box);
};
