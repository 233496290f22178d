# The extension module's names are typed once, where users import them.
from quandrel.functional import *
