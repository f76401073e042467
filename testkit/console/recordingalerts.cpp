#include "recordingalerts.h"

#include <QTimer>

void RecordingAlerts::show(const Alert &alert, QObject *context, std::function<void(int answer)> answered)
{
    {
        std::scoped_lock lock(m_mutex);
        m_shown.append(alert);
    }
    const int answer = nextAnswer();
    QTimer::singleShot(0, context, [answered = std::move(answered), answer] {
        if (answered)
            answered(answer);
    });
}

int RecordingAlerts::ask(const Alert &alert)
{
    {
        std::scoped_lock lock(m_mutex);
        m_shown.append(alert);
    }
    return nextAnswer();
}

void RecordingAlerts::answerWith(int answer)
{
    std::scoped_lock lock(m_mutex);
    m_answers.push_back(answer);
}

QList<Alerts::Alert> RecordingAlerts::shown() const
{
    std::scoped_lock lock(m_mutex);
    return m_shown;
}

int RecordingAlerts::nextAnswer()
{
    std::scoped_lock lock(m_mutex);
    if (m_answers.empty())
        return DefaultButton;
    const int answer = m_answers.front();
    m_answers.pop_front();
    return answer;
}
