# The committed job reference is what the generator writes from the job
# keyword table and its key descriptions.
if(TARGET job_reference)
  add_test(NAME JobReference.CommittedFileIsCurrent
    COMMAND job_reference --check ${PROJECT_SOURCE_DIR}/docs/job-keys.md)
endif()
