// Test helper: answers the next modal window from inside its modal loop, as an operator would. A
// window still open long after the answer is hidden (a modal result of 0), so a fault in a window's
// key or button handling fails its test instead of hanging it.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>

class TestModalAnswer {
  public:
    explicit TestModalAnswer(std::function<void(QWidget*)> Answer) : answer(std::move(Answer)) {
        QObject::connect(&timer, &QTimer::timeout, [this] { Tick(); });
        timer.start(10);
    }
    TestModalAnswer(const TestModalAnswer&) = delete;
    TestModalAnswer& operator=(const TestModalAnswer&) = delete;

    // Whether a modal window came up and was answered.
    bool Answered() const { return answered; }

  private:
    static constexpr int kGiveUpMs = 10000;

    void Tick() {
        if (!answered) {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                answered = true;
                window = modal;
                since.start();
                answer(modal);
            }
            return;
        }
        if (window != nullptr && window->isVisible() && since.elapsed() > kGiveUpMs) {
            ADD_FAILURE() << "the modal window was still open " << kGiveUpMs << " ms after its answer";
            window->hide();
        }
    }

    std::function<void(QWidget*)> answer;
    QTimer timer;
    QPointer<QWidget> window;
    QElapsedTimer since;
    bool answered = false;
};
