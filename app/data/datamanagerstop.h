#ifndef DATAMANAGERSTOP_H
#define DATAMANAGERSTOP_H

class CDataManager;

// The data manager's end without its teardown, for a process that ends right after: its threads (the log's purge,
// the data.xml save loops, the owner-only sweep) stopped, the log closed (what waits written or kept beside it), and
// device changes still waiting written. What it holds (the device lists, their parsed files) stays for the process's
// end to free: freeing it visits every device. Its destructor begins with the same steps.
void StopDataManagerWork(CDataManager *dm);

#endif
