/*
 * Reads tours and monitor plans from an XML file into memory, lets callers find, add, delete and
 * walk them, and writes them back. Load empties the store, remembers the path and hands the
 * document to Parse; Save has Build make a fresh document and replaces the file at that same path,
 * so it needs an earlier Load. Plans refer to tasks by id alone, so deleting a task also removes
 * its items from the plans. Each list has a single cursor, shared by everyone who walks it.
 */
#include "xmlmonitorscheme.h"

#include "data/xmlfilesave.h"
#include "data/xmlstore.h"

#include <tinyxml.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// Names match byte for byte, so case counts. Both pointers must be non-null; the callers test the
// argument first. Stored names are cut to 63 bytes, so a longer argument matches nothing.
bool SameName(const char *stored, const char *name)
{
    return std::strcmp(stored, name) == 0;
}

void SetInt(TiXmlElement *el, const char *name, int value)
{
    char buf[16];
    std::snprintf(buf, sizeof(buf), "%d", value);
    el->SetAttribute(name, buf);
}

// The two minute values of a plan item are written as 32-bit unsigned numbers.
void SetUnsigned(TiXmlElement *el, const char *name, int value)
{
    char buf[16];
    std::snprintf(buf, sizeof(buf), "%u", static_cast<unsigned>(value));
    el->SetAttribute(name, buf);
}

} // namespace

XMLMonitorScheme::XMLMonitorScheme() = default;

XMLMonitorScheme::~XMLMonitorScheme() = default;

int XMLMonitorScheme::Fail(int code, const char *text)
{
    // The text is copied, so callers may pass a local buffer, as MissingAttribute does. A later
    // success does not clear it.
    m_lastError = text;
    return code;
}

int XMLMonitorScheme::MissingAttribute(const char *name)
{
    char text[1024];
    std::snprintf(text, sizeof(text), "Not Found Attribute=[%s]", name);
    return Fail(-202, text);
}

int XMLMonitorScheme::Load(const char *path)
{
    if (!path)
        return Fail(-101, "Invalid Param");
    // Both lists are emptied before the file is read, so a file that cannot be loaded leaves an
    // empty store, not the earlier contents. A null path returns above and changes only the error
    // text.
    ClearProjects();
    ClearTasks();
    m_path = path;
    TiXmlDocument doc;
    const int result = LoadXmlDocument(&doc, m_path) ? Parse(doc) : Fail(-102, "Load File Failed");
    m_fileKept = XmlStore::KeepsFile(result, m_path.c_str());
    return result;
}

// Fills the lists as it reads and stops at the first missing attribute; tasks and plans read up to
// then stay in the store. A missing Tasks or Projects section is no error.
int XMLMonitorScheme::Parse(TiXmlDocument &doc)
{
    TiXmlElement *root = doc.FirstChildElement("MonitorScheme");
    if (!root)
        return Fail(-201, "Not Found Root Node");

    if (TiXmlElement *tasks = root->FirstChildElement("Tasks")) {
        const char *idCreator = tasks->Attribute("idCreator");
        if (!idCreator)
            return MissingAttribute("idCreator");
        m_idCreator = std::atoi(idCreator);

        for (TiXmlElement *t = tasks->FirstChildElement("Task"); t; t = t->NextSiblingElement("Task")) {
            const char *id = t->Attribute("id");
            if (!id)
                return MissingAttribute("id");
            const char *windows = t->Attribute("windows");
            if (!windows)
                return MissingAttribute("windows");
            const char *name = t->Attribute("name");
            if (!name)
                return MissingAttribute("name");
            // Every user of a task stays within 64 panes.
            const int count = std::max(0, std::min<int>(std::atoi(windows), XMLTask::MAX_WINDOWS));
            // A windows value of 100 gives 64 slots, while a negative or non-numeric one gives 0,
            // and then each Window element below is skipped.
            XMLTask *task = new XMLTask(std::atoi(id), name, count);
            // The store takes the task before its windows are read, so an early return from the
            // loops below does not leak it.
            m_tasks.emplace_back(task);
            task->InitWindows(count);

            for (TiXmlElement *w = t->FirstChildElement("Window"); w; w = w->NextSiblingElement("Window")) {
                const char *wndNo = w->Attribute("wndNO");
                if (!wndNo)
                    return MissingAttribute("wndNO");
                // The file counts windows from 1 and the slots count from 0, so wndNO 1 is slot 0.
                // A number outside the slots created above gives null, and its channels are
                // skipped.
                XMLWindow *window = task->GetTaskWindow(std::atoi(wndNo) - 1);
                if (!window)
                    continue;
                for (TiXmlElement *c = w->FirstChildElement("Channel"); c; c = c->NextSiblingElement("Channel")) {
                    // The order must match AddChannel's parameters: device id, channel number,
                    // stream type, stay seconds, preset position. All five are read before the
                    // channel is added, so an incomplete one is never stored.
                    static const char *const names[] = {"id", "no", "subStream", "timeSpan", "presetPos"};
                    int values[5];
                    for (int i = 0; i < 5; ++i) {
                        const char *value = c->Attribute(names[i]);
                        if (!value)
                            return MissingAttribute(names[i]);
                        values[i] = std::atoi(value);
                    }
                    window->AddChannel(values[0], values[1], values[2], values[3], values[4]);
                }
            }
        }
    }

    if (TiXmlElement *projects = root->FirstChildElement("Projects")) {
        for (TiXmlElement *p = projects->FirstChildElement("Project"); p; p = p->NextSiblingElement("Project")) {
            const char *name = p->Attribute("name");
            if (!name)
                return MissingAttribute("name");
            XMLProject *project = new XMLProject(name);
            m_projects.emplace_back(project);
            for (TiXmlElement *i = p->FirstChildElement("ITask"); i; i = i->NextSiblingElement("ITask")) {
                const char *id = i->Attribute("id");
                if (!id)
                    return MissingAttribute("id");
                const char *begin = i->Attribute("beginTime");
                if (!begin)
                    return MissingAttribute("beginTime");
                // The end minute becomes 0 here, whatever the file holds. The task id is not
                // checked against the tasks.
                project->AddItemTask(std::atoi(id), std::atoi(begin), 0);
            }
        }
    }
    return 0;
}

int XMLMonitorScheme::Save()
{
    if (m_path.empty())
        return Fail(-101, "Invalid Param");
    TiXmlDocument doc;
    const int built = Build(doc);
    if (built < 0)
        return Fail(built, "Packet XML Failed");
    // A file that did not load is kept beside it by copy (and the user
    // told) as the first write replaces it; one that cannot be kept is
    // never written over, and a failed write leaves it where it was.
    if (!ReplaceStoredFile(PrintXmlDocument(doc), m_path, m_fileKept && StoredFileExists(m_path)))
        return Fail(m_fileKept ? XmlStore::kKeptFile : -102, "Save File Failed");
    // Cleared only after a successful write, when the file at the path comes from this store and
    // needs no kept copy. A failed write leaves the flag set for the next Save.
    m_fileKept = false;
    return 0;
}

int XMLMonitorScheme::Build(TiXmlDocument &doc) const
{
    doc.LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", ""));
    TiXmlElement *root = new TiXmlElement("MonitorScheme");
    doc.LinkEndChild(root);

    // Without tasks the section is left out and the id counter with it, so after the next Load ids
    // start at 1 again.
    if (!m_tasks.empty()) {
        TiXmlElement *tasks = new TiXmlElement("Tasks");
        SetInt(tasks, "idCreator", m_idCreator);
        root->LinkEndChild(tasks);
        for (const auto &task : m_tasks) {
            TiXmlElement *t = new TiXmlElement("Task");
            SetInt(t, "id", task->GetId());
            t->SetAttribute("name", XmlStore::XmlText(task->GetName(), std::strlen(task->GetName())).c_str());
            SetInt(t, "windows", task->GetWindowCount());
            tasks->LinkEndChild(t);
            // The count can exceed 64, since AddTask takes any number, but there are only 64
            // slots. Windows beyond the count are not written.
            const int count = std::min<int>(task->GetWindowCount(), XMLTask::MAX_WINDOWS);
            for (int i = 0; i < count; ++i) {
                XMLWindow *window = task->GetTaskWindow(i);
                if (!window)
                    continue;
                TiXmlElement *w = new TiXmlElement("Window");
                SetInt(w, "wndNO", window->GetWndNo() + 1);
                t->LinkEndChild(w);
                for (int n = 0; n < window->ChannelCount(); ++n) {
                    const XMLChannel *c = window->ChannelAt(n);
                    TiXmlElement *ce = new TiXmlElement("Channel");
                    SetInt(ce, "id", c->m_deviceId);
                    SetInt(ce, "no", c->m_channelNo);
                    SetInt(ce, "subStream", c->m_streamType);
                    SetInt(ce, "timeSpan", c->m_staySeconds);
                    SetInt(ce, "presetPos", c->m_presetPos);
                    w->LinkEndChild(ce);
                }
            }
        }
    }

    if (!m_projects.empty()) {
        TiXmlElement *projects = new TiXmlElement("Projects");
        root->LinkEndChild(projects);
        for (const auto &project : m_projects) {
            TiXmlElement *p = new TiXmlElement("Project");
            p->SetAttribute("name", XmlStore::XmlText(project->GetName(), std::strlen(project->GetName())).c_str());
            projects->LinkEndChild(p);
            for (int n = 0; n < project->ItemCount(); ++n) {
                const XMLItemTask *item = project->ItemAt(n);
                TiXmlElement *i = new TiXmlElement("ITask");
                SetInt(i, "id", item->m_taskId);
                SetUnsigned(i, "beginTime", item->m_beginTime);
                SetUnsigned(i, "endTime", item->m_endTime);
                p->LinkEndChild(i);
            }
        }
    }
    return 0;
}

int XMLMonitorScheme::AddTask(XMLTask *task)
{
    if (!task)
        return -1;
    const int id = NewTaskId();
    if (id < 0)
        return Fail(-1, "No Task Id Left");
    // The task's own id is overwritten, so a clone can be added beside its source without the two
    // sharing an id.
    task->SetId(id);
    m_tasks.emplace_back(task);
    return 0;
}

XMLTask *XMLMonitorScheme::AddTask(const char *name, int windowCount)
{
    if (!name)
        return nullptr;
    const int id = NewTaskId();
    if (id < 0) {
        Fail(-1, "No Task Id Left");
        return nullptr;
    }
    // Only the window count is stored; the slots stay empty until the caller fills them, for
    // example with InitWindows.
    XMLTask *task = new XMLTask(id, name, windowCount);
    m_tasks.emplace_back(task);
    return task;
}

int XMLMonitorScheme::NewTaskId()
{
    // The counter read from the file may lag behind the ids it holds (an
    // edited or older file): an id in use must never be handed out again.
    int highest = m_idCreator;
    for (const auto &task : m_tasks)
        highest = std::max(highest, task->GetId());
    if (highest == std::numeric_limits<int>::max())
        return -1;
    // A counter of 3 with ids 2 and 5 gives 6; a negative counter with no tasks gives 1. The id is
    // used up even if no task takes it.
    m_idCreator = std::max(highest, 0) + 1;
    return m_idCreator;
}

bool XMLMonitorScheme::HasTask(const char *name) const
{
    return FindTask(name) != nullptr;
}

XMLTask *XMLMonitorScheme::FindTask(const char *name) const
{
    if (!name)
        return nullptr;
    for (const auto &task : m_tasks) {
        if (SameName(task->GetName(), name))
            return task.get();
    }
    return nullptr;
}

XMLTask *XMLMonitorScheme::FindTask(int id) const
{
    for (const auto &task : m_tasks) {
        if (task->GetId() == id)
            return task.get();
    }
    return nullptr;
}

int XMLMonitorScheme::DeleteTaskAt(size_t index)
{
    // The task is moved out first so that its id can still be read after the erase. The index must
    // be valid; both callers take it from their search loop.
    std::unique_ptr<XMLTask> task = std::move(m_tasks[index]);
    m_tasks.erase(m_tasks.begin() + static_cast<std::ptrdiff_t>(index));
    // With the cursor at 3, deleting index 1 moves it to 2, where the same next task now lies.
    if (m_taskCursor > index)
        --m_taskCursor;
    RemoveTaskFromProjects(task->GetId());
    return 0;
}

int XMLMonitorScheme::DeleteTask(int id)
{
    for (size_t i = 0; i < m_tasks.size(); ++i) {
        if (m_tasks[i]->GetId() == id)
            return DeleteTaskAt(i);
    }
    return -1;
}

int XMLMonitorScheme::DeleteTask(const char *name)
{
    if (!name)
        return 0;
    for (size_t i = 0; i < m_tasks.size(); ++i) {
        if (SameName(m_tasks[i]->GetName(), name))
            return DeleteTaskAt(i);
    }
    return -1;
}

void XMLMonitorScheme::RemoveTaskFromProjects(int taskId)
{
    for (const auto &project : m_projects)
        project->RemoveTask(taskId);
}

void XMLMonitorScheme::ClearTasks()
{
    m_tasks.clear();
    m_taskCursor = 0;
    // The counter restarts, so the next new task gets id 1. Plan items keep their old ids, so the
    // plans have to be cleared too, as Load does.
    m_idCreator = 0;
}

XMLTask *XMLMonitorScheme::FirstTask()
{
    m_taskCursor = 0;
    return NextTask();
}

// Hands out the task at the cursor and steps past it; the store keeps ownership. The task just
// returned may be deleted during the walk, since DeleteTaskAt moves the cursor back.
XMLTask *XMLMonitorScheme::NextTask()
{
    if (m_taskCursor >= m_tasks.size()) {
        m_taskCursor = m_tasks.size();
        return nullptr;
    }
    return m_tasks[m_taskCursor++].get();
}

XMLProject *XMLMonitorScheme::AddProject(const char *name)
{
    if (!name)
        return nullptr;
    m_projects.emplace_back(new XMLProject(name));
    return m_projects.back().get();
}

int XMLMonitorScheme::AddProject(XMLProject *project)
{
    if (!project)
        return -1;
    m_projects.emplace_back(project);
    return 0;
}

bool XMLMonitorScheme::HasProject(const char *name) const
{
    return FindProject(name) != nullptr;
}

XMLProject *XMLMonitorScheme::FindProject(const char *name) const
{
    if (!name)
        return nullptr;
    for (const auto &project : m_projects) {
        if (SameName(project->GetName(), name))
            return project.get();
    }
    return nullptr;
}

int XMLMonitorScheme::DeleteProject(const char *name)
{
    if (!name)
        return -1;
    for (size_t i = 0; i < m_projects.size(); ++i) {
        if (SameName(m_projects[i]->GetName(), name)) {
            m_projects.erase(m_projects.begin() + static_cast<std::ptrdiff_t>(i));
            if (m_projectCursor > i)
                --m_projectCursor;
            break;
        }
    }
    // Also 0 when no plan has the name, unlike DeleteTask, so the result does not tell whether one
    // was deleted.
    return 0;
}

void XMLMonitorScheme::ClearProjects()
{
    m_projects.clear();
    m_projectCursor = 0;
}

// Restarts the shared cursor, so a second walk begun inside another one would disturb the outer
// walk.
XMLProject *XMLMonitorScheme::FirstProject()
{
    m_projectCursor = 0;
    return NextProject();
}

XMLProject *XMLMonitorScheme::NextProject()
{
    if (m_projectCursor >= m_projects.size()) {
        m_projectCursor = m_projects.size();
        return nullptr;
    }
    return m_projects[m_projectCursor++].get();
}
