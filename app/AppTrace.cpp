// Application trace: being written.
