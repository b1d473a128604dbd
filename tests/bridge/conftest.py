import os
import sys

# The test-only module lives beside the tests' build folder, not in the application.
sys.path.insert(0, os.environ["QVX_TEST_MODULES"])
