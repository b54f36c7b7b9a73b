#ifndef XMLMONITORSCHEME_H
#define XMLMONITORSCHEME_H

#include "xmlproject.h"
#include "xmltask.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class TiXmlDocument;
class TiXmlElement;

// The logged-in user's tours (tasks) and monitor plans (projects), kept in
// MonitorScheme.xml. The store owns every task and project; task ids come
// from its counter only. Used from the GUI thread; the runner's plan mode
// reads it from its own thread.
//
// Results: 0; -101 "Invalid Param"; -102 "Load File Failed" / "Save File
// Failed", also when a file that is there but did not load could not be
// moved aside before the first Save (SetStoredFileAside); -201 "Not Found Root Node"; -202 "Not
// Found Attribute=[name]".
// The text of the last failure is GetLastError().
class XMLMonitorScheme
{
public:
    XMLMonitorScheme();
    virtual ~XMLMonitorScheme();
    XMLMonitorScheme(const XMLMonitorScheme &) = delete;
    XMLMonitorScheme &operator=(const XMLMonitorScheme &) = delete;

    int Load(const char *path);
    [[nodiscard]] int Save();

    // Gives the task the next id and takes it; -1 (the task stays the
    // caller's) for null or when no id is left.
    int AddTask(XMLTask *task);
    XMLTask *AddTask(const char *name, int windowCount);
    // The larger of the counter and the highest id in use, plus one; -1 when
    // that would pass the largest int.
    int NewTaskId();
    bool HasTask(const char *name) const;
    XMLTask *FindTask(const char *name) const;
    XMLTask *FindTask(int id) const;
    int DeleteTask(int id);
    int DeleteTask(const char *name);
    void RemoveTaskFromProjects(int taskId);
    void ClearTasks();
    XMLTask *FirstTask();
    XMLTask *NextTask();
    int TaskCount() const { return static_cast<int>(m_tasks.size()); }

    XMLProject *AddProject(const char *name);
    int AddProject(XMLProject *project);
    bool HasProject(const char *name) const;
    XMLProject *FindProject(const char *name) const;
    int DeleteProject(const char *name);
    void ClearProjects();
    XMLProject *FirstProject();
    XMLProject *NextProject();
    int ProjectCount() const { return static_cast<int>(m_projects.size()); }

    int GetIdCreator() const { return m_idCreator; }
    const char *GetLastError() const { return m_lastError.c_str(); }
    const std::string &GetPath() const { return m_path; }

private:
    int Parse(TiXmlDocument &doc);
    int Build(TiXmlDocument &doc) const;
    int Fail(int code, const char *text);
    int MissingAttribute(const char *name);
    int DeleteTaskAt(size_t index);

    std::string m_path;
    bool m_fileKept = false; // the file at m_path is there but did not load: set aside before a save
    std::vector<std::unique_ptr<XMLProject>> m_projects;
    size_t m_projectCursor = 0;
    std::vector<std::unique_ptr<XMLTask>> m_tasks;
    size_t m_taskCursor = 0;
    int m_idCreator = 0;
    std::string m_lastError;
};

#endif
