#pragma once
// Alert shortcuts: build a message box and either show it window-modal (a
// sheet) with a completion, or run it application-modal and return the
// answer. Answers follow the button order: the first button added answers
// 1000, the second 1001, the third 1002.

#include <functional>
#include <optional>
#include <vector>

#include <QCheckBox>
#include <QMessageBox>
#include <QString>
#include <QStringList>

#include "platform/foundation/Error.h"

class OVAlert {
public:
    enum Style { Warning = 0, Informational = 1, Critical = 2 };
    static constexpr int kFirstButtonReturn = 1000;
    // The answer of an alert dismissed without one of its buttons.
    static constexpr int kCancelReturn = 0;
    // Values of Spec::cancelButton besides a button index.
    static constexpr int kAutoCancel = -2;
    static constexpr int kNoCancelButton = -1;

    struct Spec {
        Style style = Warning;
        QString message;
        QString informative;
        QStringList actionTitles;  // none: one "OK" button
        QWidget* accessoryView = nullptr;
        // An image of ov_imageNamed shown instead of the style's icon; empty,
        // or a name without an image, keeps the style's.
        QString icon;
        // Shows the help button; its click runs the help block. The anchor
        // names a place in a help book, which this platform does not have.
        QString helpAnchor;
        std::function<bool()> helpBlock;
        // Shows the suppression check box; runs with it on every toggle.
        std::function<void(QCheckBox*)> suppressionBlock;
        // Message and informative text come from the error when given: its
        // description, and its recovery suggestion (user info key
        // "NSLocalizedRecoverySuggestion"); the texts above are then unused.
        std::optional<platform::Error> error;
        // Which button Escape and the close button answer with (an index into
        // the titles), kAutoCancel for the rule above, or kNoCancelButton.
        int cancelButton = kAutoCancel;
    };

    // A configured alert, not shown.
    static QMessageBox* ov_alert(const Spec& spec, QWidget* parent = nullptr);

    // Application-modal; returns 1000 + the index of the clicked button.
    static int ov_runModalWithStyle(Style style, const QString& message, const QString& informative,
                                    const QStringList& actionTitles = {}, int cancelButton = kAutoCancel);
    static int ov_runModalWithMessage(const QString& message, const QString& informative = {});
    static int ov_runModal(const Spec& spec);

    // Window-modal on `window` (the sheet window when null); the handler gets the answer.
    static QMessageBox* ov_beginSheetModalForWindow(QWidget* window, Style style, const QString& message,
                                                    const QString& informative, std::function<void(int)> handler,
                                                    const QStringList& actionTitles = {},
                                                    int cancelButton = kAutoCancel);
    static QMessageBox* ov_beginSheetWithMessage(const QString& message, const QString& informative = {});
    // On the sheet window, in the given style.
    static QMessageBox* ov_beginSheetWithStyle(Style style, const QString& message, const QString& informative,
                                               std::function<void(int)> handler = nullptr,
                                               const QStringList& actionTitles = {});
    // Critical alerts built from an error.
    static QMessageBox* ov_beginSheetWithError(const platform::Error& error);
    static QMessageBox* ov_beginSheetModalForWindow(QWidget* window, const platform::Error& error,
                                                    std::function<void(int)> handler = nullptr,
                                                    const QStringList& actionTitles = {});
    static int ov_runModalWithError(const platform::Error& error, const QStringList& actionTitles = {});
    // A sheet built from every setting of an alert.
    static QMessageBox* ov_beginSheet(QWidget* window, const Spec& spec, std::function<void(int)> handler);
    // The key window, else the last visible top-level window; null when none.
    static QWidget* sheetWindow();

    // The answer of a finished box: 1000 + the index of the button clicked,
    // or the box's cancel answer when it finished without one.
    static int answerOf(QMessageBox* box);
    // The answer Escape and the close button give on this box.
    static int cancelAnswerOf(QMessageBox* box);
};
