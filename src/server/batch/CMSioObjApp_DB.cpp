// The connection factory of the application object.
#include "batch/cmsioobjapp.h"

#include <new>

#include "data/cddbconnection_pg.h"

int CMSioObjApp::CreateDBConnection() {
    DeleteDBConnection();
    // The connection takes its retry rules and slow-statement switch from
    // this object's configuration; the rest comes when it is opened.
    connection_.reset(new (std::nothrow) CdDBConnection_PG());
    return 0;
}

void CMSioObjApp::DeleteDBConnection() { connection_.reset(); }

CdDBConnection* CMSioObjApp::GetDBConnection() {
    if (!connection_) CreateDBConnection();
    return connection_.get();
}

CdDBConnection* CMSioObjApp::PeekDBConnection() { return connection_.get(); }
