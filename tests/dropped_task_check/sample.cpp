// A sample for the dropped-task check (never compiled): the two drops are
// named, the launched task and the variable cast to void are not.
void sample()
{
    (void)refresh();
    (void) _holder->retry(true);
    Q_UNUSED(task)
    launchTask(this, refresh(), "refresh");
    (void)unusedValue;
}
