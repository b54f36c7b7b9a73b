#ifndef XMLITEMTASK_H
#define XMLITEMTASK_H

// One item of a monitor plan: the task in force from a minute of the day on.
class XMLItemTask
{
public:
    XMLItemTask() = default;
    XMLItemTask(int taskId, int beginMinute, int endMinute)
        : m_taskId(taskId), m_beginTime(beginMinute), m_endTime(endMinute)
    {
    }
    virtual ~XMLItemTask() = default;

    XMLItemTask *Clone() const { return new XMLItemTask(*this); }

    int m_taskId = 0;
    int m_beginTime = 0; // minute of the day, 0 to 1439
    int m_endTime = 0;   // written, never read back, not used
};

#endif
